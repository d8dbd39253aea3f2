// Every cap the core enforces against hostile files, in one place. Reaching a
// cap ends the operation with the failure status of the step that met it; none
// of them aborts the program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrix::limits {

// Largest input file that is loaded (bytes). Offsets in a classic
// cross-reference table have ten digits, so nothing above this can be written.
inline constexpr int64_t kMaxImageBytes = 9'999'999'999LL;

// Largest output image that is composed (same ten-digit bound).
inline constexpr int64_t kMaxOutputBytes = 9'999'999'999LL;

// Highest object number that is stored or followed. Higher numbers in tables,
// streams or references are ignored (PDF's own implementation limit).
inline constexpr int64_t kMaxObjectNumber = 8'388'607;

// Highest generation number kept in a table line.
inline constexpr int64_t kMaxGeneration = 65'535;

// Ceiling for one inflated stream (cross-reference and object streams).
inline constexpr size_t kMaxInflatedBytes = size_t{256} << 20;

// Ceiling for one inflated object stream (they are decoded side by side).
inline constexpr size_t kMaxObjectStreamBytes = size_t{64} << 20;

// Ceiling for all streams inflated while one document is converted.
inline constexpr size_t kMaxInflatedTotal = size_t{1} << 30;

// Widest field of a cross-reference stream row (bytes).
inline constexpr int kMaxXrefFieldWidth = 8;

// Deepest nesting of page-tree nodes, outline levels and name-tree nodes.
inline constexpr int kMaxTreeDepth = 4096;

// Most outline items read from one document.
inline constexpr int64_t kMaxOutlineItems = 1'000'000;

// Most pages in a page list (and so in a selection or a merged file).
inline constexpr int64_t kMaxPages = 4'000'000;

// Most entries the /Annots arrays of a job's chosen pages hold in all, each
// page counted once. A file lists each annotation on one page, so it has no
// more of them than objects; pages that share one array list it page by
// page, which grows as pages times entries.
inline constexpr int64_t kMaxAnnotationListings = kMaxObjectNumber;

// Longest string the security writer decodes in one piece (bytes).
inline constexpr size_t kMaxStringBytes = size_t{64} << 20;

// Longest identifier kept from a trailer's /ID.
inline constexpr size_t kMaxIdentifierBytes = 100;

// Memory a merge that stores identical objects once gives its table of
// written objects; objects met once it is full are written as they come.
inline constexpr size_t kMaxSharedObjectBytes = size_t{32} << 20;

}  // namespace tavrix::limits
