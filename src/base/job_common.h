// What every job shares with its caller: the status type and the stamp that
// the writers put into the Info dictionary of a new file.
#pragma once

#include <string>

namespace tavrix {

// Each job lists its own values; 0 is success and 3 is "cancelled" for all.
using JobStatus = int;
inline constexpr JobStatus kJobDone = 0;
inline constexpr JobStatus kJobCancelled = 3;

struct OutputStamp {
  std::string creation_time;  // 14 digits, local time
  std::string producer;       // body of a PDF literal string, octal escapes
};

// The local time as "%04d%02d%02d%02d%02d%02d".
std::string LocalTimeDigits();

// The producer text "Tavrix Ver 1.071" (from base/version.h) as UTF-16BE
// with a byte-order mark, every byte written as a backslash and its octal
// value.
std::string ProducerText();

OutputStamp PrepareOutputStamp();

}  // namespace tavrix
