// Draws the pictures of the Windows program and writes them in the formats
// the resource compiler takes: the program icons, the four list icons, the
// row-drag cursor and the toolbar bitmap. Run by the build (for the build
// machine, not the target):
//
//   draw_pictures OUTPUT_FOLDER
//
// Every picture is drawn here from shapes and small pixel patterns in the
// sixteen colours of the classic Windows palette, so the list icons stay
// exact in the 16-colour image list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The classic 16-colour palette, in its usual order.
constexpr Rgb kPalette[16] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                              {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                              {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                              {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
constexpr Rgb kBlack = kPalette[0], kDarkRed = kPalette[1], kSilver = kPalette[7],
              kGrey = kPalette[8], kRed = kPalette[9], kWhite = kPalette[15];
// Shown in the button-face colour on the toolbar.
constexpr Rgb kToolbarBackground = {0, 255, 0};

class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), pixels_(width * height) {}
  int width() const { return width_; }
  int height() const { return height_; }
  bool opaque(int x, int y) const { return pixels_[Index(x, y)].opaque; }
  Rgb at(int x, int y) const { return pixels_[Index(x, y)].colour; }

  void Set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[Index(x, y)] = {c, true};
  }
  void Fill(int x, int y, int w, int h, Rgb c) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) Set(i, j, c);
  }
  void Frame(int x, int y, int w, int h, Rgb c) {
    Fill(x, y, w, 1, c);
    Fill(x, y + h - 1, w, 1, c);
    Fill(x, y, 1, h, c);
    Fill(x + w - 1, y, 1, h, c);
  }
  // A pattern of characters: '.' leaves the pixel, '0'-'9' and 'A'-'F' are
  // palette entries. Each character covers scale x scale pixels.
  void Pattern(int x, int y, const std::vector<std::string>& rows, int scale = 1) {
    for (size_t j = 0; j < rows.size(); ++j) {
      for (size_t i = 0; i < rows[j].size(); ++i) {
        const char c = rows[j][i];
        if (c == '.') continue;
        const int index = c <= '9' ? c - '0' : c - 'A' + 10;
        Fill(x + static_cast<int>(i) * scale, y + static_cast<int>(j) * scale, scale, scale,
             kPalette[index]);
      }
    }
  }
  void FillAll(Rgb c) { Fill(0, 0, width_, height_, c); }

 private:
  struct Pixel {
    Rgb colour{0, 0, 0};
    bool opaque = false;
  };
  size_t Index(int x, int y) const { return static_cast<size_t>(y) * width_ + x; }
  int width_, height_;
  std::vector<Pixel> pixels_;
};

// A page with a folded top-right corner and lines of text, `s` pixels per
// unit of its 11 x 14 design.
void DrawPage(Canvas& c, int x, int y, int s, Rgb paper = kWhite, Rgb edge = kGrey,
              Rgb lines = kGrey) {
  const int w = 11 * s, h = 14 * s, fold = 3 * s;
  c.Fill(x, y, w - fold, h, paper);
  c.Fill(x + w - fold, y + fold, fold, h - fold, paper);
  c.Fill(x, y, w - fold, s, edge);   // top edge
  c.Fill(x, y, s, h, edge);          // left edge
  c.Fill(x, y + h - s, w, s, edge);  // bottom edge
  c.Fill(x + w - s, y + fold, s, h - fold, edge);
  for (int i = 0; i < fold; ++i) {  // the fold's diagonal
    c.Fill(x + w - fold + i, y + i, s, s, edge);
  }
  c.Fill(x + w - fold, y, s, fold, edge);  // the folded flap
  c.Fill(x + w - fold, y + fold - s, fold, s, edge);
  for (int line = 0; line < 4; ++line) {
    const int length = line % 2 == 0 ? 6 : 5;
    c.Fill(x + 2 * s, y + (5 + 2 * line) * s, length * s, s, lines);
  }
}

// A red tag with "PDF" in white, 13 x 7 units.
void DrawPdfTag(Canvas& c, int x, int y, int s) {
  c.Fill(x, y, 13 * s, 7 * s, kRed);
  c.Frame(x, y, 13 * s, 7 * s, kDarkRed);
  c.Pattern(x + s, y + s,
            {
                ".FFF.FF..FFF.",
                ".F.F.F.F.F...",
                ".FFF.F.F.FF..",
                ".F...F.F.F...",
                ".F...FF..F...",
            },
            s);
}

void DrawPadlock(Canvas& c, int x, int y, bool open, int s = 1) {
  if (open) {
    c.Pattern(x, y,
              {
                  "......888888",
                  ".....88....88",
                  ".....8......8",
                  ".....8......8",
                  ".....8.......",
                  ".....8.......",
              },
              s);
  } else {
    c.Pattern(x, y,
              {
                  "..888888",
                  ".88....88",
                  ".8......8",
                  ".8......8",
                  ".8......8",
                  ".8......8",
              },
              s);
  }
  c.Pattern(x, y + 6 * s,
            {
                "33333333333",
                "3BBBBBBBBB3",
                "3BBB000BBB3",
                "3BBB000BBB3",
                "3BBBB0BBBB3",
                "3BBBB0BBBB3",
                "3BBBBBBBBB3",
                "33333333333",
            },
            s);
}

// The list icons, 16 x 16.
Canvas ListIcon(char kind) {
  Canvas c(16, 16);
  if (kind == 'N') {
    // Not found: a page that is not there, and a question mark.
    DrawPage(c, 2, 1, 1, kSilver, kGrey, kWhite);
    c.Pattern(5, 4,
              {
                  ".4444.",
                  "44..44",
                  "....44",
                  "...44.",
                  "..44..",
                  "..44..",
                  "......",
                  "..44..",
                  "..44..",
              });
    return c;
  }
  DrawPage(c, 2, 1, 1);
  if (kind == 'P') DrawPdfTag(c, 0, 9, 1);
  if (kind == 'B') {
    // Not a PDF: a red cross over the page.
    c.Pattern(6, 7,
              {
                  "11.....11",
                  "199...991",
                  ".199.991.",
                  "..19991..",
                  "...191...",
                  "..19991..",
                  ".199.991.",
                  "199...991",
                  "11.....11",
              });
  }
  if (kind == 'E') DrawPadlock(c, 5, 1, false);
  return c;
}

// The program icon: a page behind another with the PDF tag, at any size of
// 16 pixels and up.
Canvas ProgramIcon(int size) {
  Canvas c(size, size);
  if (size < 32) {
    DrawPage(c, 0, 0, 1, kSilver);
    DrawPage(c, 4, 2, 1);
    DrawPdfTag(c, 3, 9, 1);
    return c;
  }
  const int s = size / 16;
  const int o = (size - 16 * s) / 2;
  DrawPage(c, o, o, s, kSilver);
  DrawPage(c, o + 4 * s, o + 2 * s, s);
  DrawPdfTag(c, o + 3 * s, o + 9 * s, s);
  return c;
}

// The row-drag cursor, 32 x 32 in black and white: the arrow with a page
// below it. Its hot spot is the arrow's tip (0, 0).
Canvas DragCursor() {
  Canvas c(32, 32);
  const std::vector<std::string> arrow = {
      "0...........", "00..........", "0F0.........", "0FF0........", "0FFF0.......",
      "0FFFF0......", "0FFFFF0.....", "0FFFFFF0....", "0FFFFFFF0...", "0FFFFFFFF0..",
      "0FFFFF00000.", "0FF0FF0.....", "0F0.0FF0....", "00..0FF0....", "0....0FF0...",
      ".....0FF0...", "......00....",
  };
  c.Pattern(0, 0, arrow);
  // The dragged rows: a dotted box beside the arrow.
  for (int i = 0; i < 14; ++i) {
    const Rgb dot = i % 2 == 0 ? kBlack : kWhite;
    c.Set(9 + i, 17, dot);
    c.Set(9 + i, 26, dot);
  }
  for (int j = 0; j < 10; ++j) {
    const Rgb dot = j % 2 == 0 ? kBlack : kWhite;
    c.Set(9, 17 + j, dot);
    c.Set(22, 17 + j, dot);
  }
  return c;
}

std::vector<std::string> Mirrored(std::vector<std::string> rows) {
  for (std::string& row : rows) row = std::string(row.rbegin(), row.rend());
  return rows;
}

// The images of the buttons after Add Files, 16 x 15 each, in their order.
Canvas OperationImages() {
  Canvas c(16 * 9, 15);
  c.FillAll(kToolbarBackground);
  const std::vector<std::string> undo = {
      "................", "................", "....4...........", "...44...........",
      "..4C44444.......", ".4CCCCCCC44.....", "..4C44444CC4....", "...44....4CC4...",
      "....4.....4CC4..", "...........4C4..", "...........4C4..", "..........4CC4..",
      ".........4CC4...", "........4444....", "................",
  };
  c.Pattern(0, 0, undo);
  c.Pattern(16, 0, Mirrored(undo));
  // Extract: pages taken out of a page.
  DrawPage(c, 32 + 0, 0, 1);
  c.Pattern(32 + 6, 6,
            {
                "....1....",
                "....91...",
                "1111991..",
                "19999991.",
                "1111991..",
                "....91...",
                "....1....",
            });
  // Merge-All: two pages joined into one.
  DrawPage(c, 48 + 0, 0, 1, kSilver);
  DrawPage(c, 48 + 5, 1, 1);
  c.Pattern(48 + 6, 8, {"..2..", ".222.", "22222", ".222.", "..2.."});
  // Merge-Selected: the same with a tick for the chosen files.
  DrawPage(c, 64 + 0, 0, 1, kSilver);
  DrawPage(c, 64 + 5, 1, 1);
  c.Pattern(64 + 6, 7,
            {
                ".......2",
                "......22",
                "2....22.",
                "22..22..",
                ".2222...",
                "..22....",
            });
  DrawPadlock(c, 80 + 2, 0, false);
  DrawPadlock(c, 96 + 1, 0, true);
  // Split into single pages: a page and its pages fanned out.
  DrawPage(c, 112 + 0, 0, 1, kSilver);
  c.Pattern(112 + 7, 4,
            {
                "888888.",
                "8FFFF8.",
                "8F88F8.",
                "8FFFF8.",
                "888888.",
                ".......",
                "888888.",
                "8FFFF8.",
                "8F88F8.",
                "8FFFF8.",
                "888888.",
            });
  // Split with page input: a page, its pages and a number.
  DrawPage(c, 128 + 0, 0, 1, kSilver);
  c.Pattern(128 + 7, 4,
            {
                "888888.",
                "8FFFF8.",
                "8F88F8.",
                "8FFFF8.",
                "888888.",
            });
  c.Pattern(128 + 9, 10,
            {
                "..44.",
                ".444.",
                "..44.",
                "..44.",
                ".4444",
            });
  return c;
}

// The ten toolbar images, 16 x 15 each, in the order of the buttons: Add
// Files (a page with a plus), then the others.
Canvas ToolbarBitmap() {
  Canvas c(16 * 10, 15);
  c.FillAll(kToolbarBackground);
  DrawPage(c, 0, 0, 1);
  c.Pattern(7, 6,
            {
                "..000..",
                "..0A0..",
                "000A000",
                "0AAAAA0",
                "000A000",
                "..0A0..",
                "..000..",
            });
  const Canvas others = OperationImages();
  for (int y = 0; y < 15; ++y) {
    for (int x = 0; x < 16 * 9; ++x) c.Set(16 + x, y, others.at(x, y));
  }
  return c;
}

// --- File formats ----------------------------------------------------------

void Put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void PutInfoHeader(std::string& out, int width, int height, int bits, uint32_t image_size) {
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);
  Put16(out, static_cast<unsigned>(bits));
  Put32(out, 0);  // no compression
  Put32(out, image_size);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
}

int PaletteIndex(Rgb c) {
  for (int i = 0; i < 16; ++i)
    if (kPalette[i] == c) return i;
  std::fprintf(stderr, "colour outside the palette\n");
  std::exit(1);
}

size_t RowBytes(int width, int bits) {
  return static_cast<size_t>((width * bits + 31) / 32 * 4);
}

// One image of an icon or cursor: header, palette, colour bits, mask.
std::string IconImage(const Canvas& c, int bits) {
  std::string out;
  const int w = c.width(), h = c.height();
  const size_t colour_row = RowBytes(w, bits), mask_row = RowBytes(w, 1);
  PutInfoHeader(out, w, 2 * h, bits, static_cast<uint32_t>((colour_row + mask_row) * h));
  if (bits == 4) {
    for (const Rgb& p : kPalette) out += {char(p.b), char(p.g), char(p.r), 0};
  } else if (bits == 1) {
    out += {0, 0, 0, 0};
    out += {char(0xFF), char(0xFF), char(0xFF), 0};
  }
  for (int y = h - 1; y >= 0; --y) {
    std::string row(colour_row, '\0');
    for (int x = 0; x < w; ++x) {
      if (!c.opaque(x, y)) continue;
      const Rgb p = c.at(x, y);
      if (bits == 32) {
        row[x * 4] = char(p.b);
        row[x * 4 + 1] = char(p.g);
        row[x * 4 + 2] = char(p.r);
        row[x * 4 + 3] = char(0xFF);
      } else if (bits == 4) {
        row[x / 2] = char(row[x / 2] | (PaletteIndex(p) << (x % 2 == 0 ? 4 : 0)));
      } else if (p == kWhite) {
        row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
      }
    }
    out += row;
  }
  for (int y = h - 1; y >= 0; --y) {
    std::string row(mask_row, '\0');
    for (int x = 0; x < w; ++x) {
      if (!c.opaque(x, y)) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
    }
    out += row;
  }
  return out;
}

struct IconEntry {
  Canvas canvas;
  int bits;
};

// An .ico file, or a .cur file when `cursor` (hot spot at 0, 0).
std::string IconFile(const std::vector<IconEntry>& images, bool cursor = false) {
  std::string out;
  Put16(out, 0);
  Put16(out, cursor ? 2 : 1);
  Put16(out, static_cast<unsigned>(images.size()));
  std::vector<std::string> bodies;
  for (const IconEntry& e : images) bodies.push_back(IconImage(e.canvas, e.bits));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const Canvas& c = images[i].canvas;
    out += static_cast<char>(c.width() >= 256 ? 0 : c.width());
    out += static_cast<char>(c.height() >= 256 ? 0 : c.height());
    out += static_cast<char>(images[i].bits == 4 ? 16 : images[i].bits == 1 ? 2 : 0);
    out += '\0';
    Put16(out, cursor ? 0 : 1);                                      // planes, or hot spot x
    Put16(out, cursor ? 0 : static_cast<unsigned>(images[i].bits));  // bits, or hot spot y
    Put32(out, static_cast<uint32_t>(bodies[i].size()));
    Put32(out, offset);
    offset += static_cast<uint32_t>(bodies[i].size());
  }
  for (const std::string& body : bodies) out += body;
  return out;
}

std::string BitmapFile(const Canvas& c) {
  const size_t row_bytes = RowBytes(c.width(), 24);
  const uint32_t image_size = static_cast<uint32_t>(row_bytes * c.height());
  std::string out = "BM";
  Put32(out, 14 + 40 + image_size);
  Put32(out, 0);
  Put32(out, 14 + 40);
  PutInfoHeader(out, c.width(), c.height(), 24, image_size);
  for (int y = c.height() - 1; y >= 0; --y) {
    std::string row(row_bytes, '\0');
    for (int x = 0; x < c.width(); ++x) {
      const Rgb p = c.at(x, y);
      row[x * 3] = char(p.b);
      row[x * 3 + 1] = char(p.g);
      row[x * 3 + 2] = char(p.r);
    }
    out += row;
  }
  return out;
}

bool Write(const std::string& folder, const char* name, const std::string& bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "draw_pictures: cannot write %s/%s\n", folder.c_str(), name);
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_pictures OUTPUT_FOLDER\n");
    return 64;
  }
  const std::string dir = argv[1];
  bool ok = true;
  ok &= Write(dir, "tavrix.ico",
              IconFile({{ProgramIcon(16), 32}, {ProgramIcon(32), 32}, {ProgramIcon(48), 32}}));
  // About shows this one 48 pixels wide at 96 DPI, wider on denser screens.
  ok &= Write(dir, "tavrix_large.ico",
              IconFile({{ProgramIcon(48), 32},
                        {ProgramIcon(32), 32},
                        {ProgramIcon(72), 32},
                        {ProgramIcon(96), 32}}));
  ok &= Write(dir, "ipdf.ico", IconFile({{ListIcon('P'), 4}}));
  ok &= Write(dir, "inon.ico", IconFile({{ListIcon('N'), 4}}));
  ok &= Write(dir, "ibad.ico", IconFile({{ListIcon('B'), 4}}));
  ok &= Write(dir, "ienc.ico", IconFile({{ListIcon('E'), 4}}));
  ok &= Write(dir, "drag.cur", IconFile({{DragCursor(), 1}}, true));
  ok &= Write(dir, "toolbar.bmp", BitmapFile(ToolbarBitmap()));
  return ok ? 0 : 1;
}
