// The input filter in force, shared by every backend.
#include "platform/session.h"

namespace platform {
namespace {

InputFilter g_pass_through;
InputFilter* g_filter = &g_pass_through;

}  // namespace

void SetInputFilter(InputFilter* filter) {
    g_filter = filter != nullptr ? filter : &g_pass_through;
}

InputFilter& CurrentInputFilter() {
    return *g_filter;
}

}  // namespace platform
