// Handlers not written yet. Each stub goes when its command is implemented.
#include "app/shell.h"

namespace tavrix {

void Shell::Extract(int64_t) {}
void Shell::MergeAll(int64_t) {}
void Shell::MergeSelected(int64_t) {}
void Shell::SetSecurity(int64_t) {}
void Shell::RemoveSecurity(int64_t) {}

}  // namespace tavrix
