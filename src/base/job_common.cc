#include "base/job_common.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/version.h"

namespace tavrix {

std::string LocalTimeDigits() {
  static std::mutex mutex;
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  {
    // std::localtime shares one result object; the lock makes the copy safe.
    std::lock_guard<std::mutex> lock(mutex);
    if (const std::tm* local = std::localtime(&now)) parts = *local;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::string ProducerText() {
  static const char kText[] = "Tavrix " TAVRIX_VERSION_LABEL;
  std::string out = "\\376\\377";
  char piece[8];
  for (const char* p = kText; *p != '\0'; ++p) {
    // ASCII maps to the code unit 00 xx.
    std::snprintf(piece, sizeof piece, "\\%o\\%o", 0u, static_cast<unsigned char>(*p));
    out += piece;
  }
  return out;
}

OutputStamp PrepareOutputStamp() {
  return OutputStamp{LocalTimeDigits(), ProducerText()};
}

}  // namespace tavrix
