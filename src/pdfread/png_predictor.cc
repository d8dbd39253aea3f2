#include "pdfread/png_predictor.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace tavrix {

// Undoes PNG row filters in place (one byte per pixel); rows of `width`
// bytes each begin with their filter type.
void UndoPngRows(Buffer& data, size_t width) {
  size_t rows = data.size() / (width + 1);
  std::vector<unsigned char> prior(width, 0), row(width);
  unsigned char* out = reinterpret_cast<unsigned char*>(data.data());
  size_t write = 0;
  for (size_t r = 0; r < rows; ++r) {
    const unsigned char* in = reinterpret_cast<unsigned char*>(data.data()) + r * (width + 1);
    unsigned char filter = in[0];
    for (size_t i = 0; i < width; ++i) {
      unsigned a = i > 0 ? row[i - 1] : 0;
      unsigned b = prior[i];
      unsigned c = i > 0 ? prior[i - 1] : 0;
      unsigned x = in[1 + i];
      switch (filter) {
        case 1:
          x += a;
          break;
        case 2:
          x += b;
          break;
        case 3:
          x += (a + b) / 2;
          break;
        case 4: {
          int pa = std::abs(static_cast<int>(b) - static_cast<int>(c));
          int pb = std::abs(static_cast<int>(a) - static_cast<int>(c));
          int pc = std::abs(static_cast<int>(a) + static_cast<int>(b) - 2 * static_cast<int>(c));
          x += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default:
          break;
      }
      row[i] = static_cast<unsigned char>(x);
    }
    std::memcpy(out + write, row.data(), width);
    write += width;
    prior.swap(row);
  }
  data.Resize(write);
}

}  // namespace tavrix
