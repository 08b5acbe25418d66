#include "service/nt/trace.h"

#include <array>

#include "support/last_error.h"
#include "support/text.h"

void svc_trace(const char* format, ...) {
  const LastErrorKeeper keep;
  std::array<char, 512> line;
  va_list arguments;
  va_start(arguments, format);
  text_vformat(line, format, arguments);
  va_end(arguments);
  line[line.size() - 2] = '\n';
  line[line.size() - 1] = '\0';
  OutputDebugStringA(line.data());
}
