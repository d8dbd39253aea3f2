// The optional-content configuration (/OCProperties) a new catalog carries:
// without it, layers a source hides would show in every output.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "pdfread/document.h"

namespace tavrix {

// The parts of a source's /OCProperties as value texts, the texts the copy
// rewrites to output numbers. All empty when the source has none or when
// its /OCGs is not an array.
struct OptionalContent {
  enum Part { kGroups, kDefault, kOff, kOn, kOrder, kConfigs, kParts };
  // kDefault is /D without its /OFF, /ON and /Order, which follow it apart.
  std::vector<std::string> texts;
  bool base_off = false;  // the default view starts with every group off
};

OptionalContent ReadOptionalContent(const Document& doc);

// The catalog entry "/OCProperties <<...>>\n" for the sources' rewritten
// parts, in order: every group, the first configuration's default view and
// the later sources' groups in their own states. Empty when no source has
// groups.
std::string ComposeOptionalContent(std::span<const OptionalContent> sources,
                                   std::span<const std::vector<std::string>> rewritten);

}  // namespace tavrix
