/*
 * Renders a value held in a buffer as text according to its C type code, so converted values can
 * be compared as strings.
 */
#include "support/c_values.h"

#include <cstdio>
#include <cstring>

#include "src/rdaclient/rdacli_cvrt.h"

std::string shownAs(int16_t c, const void* buffer, size_t size) {
  char out[96];
  // Copies the first sizeof v octets of buffer into v, so the buffer need not be aligned for the
  // type; size is not consulted here.
  auto as = [&](auto v) {
    std::memcpy(&v, buffer, sizeof v);
    return v;
  };
  switch (c) {
    case RDA_CLI_C_ULONG: std::snprintf(out, sizeof out, "%u", as(uint32_t{})); break;
    case RDA_CLI_C_USHORT: std::snprintf(out, sizeof out, "%u", unsigned{as(uint16_t{})}); break;
    case RDA_CLI_C_SLONG:
    case RDA_CLI_C_LONG: std::snprintf(out, sizeof out, "%d", as(int32_t{})); break;
    case RDA_CLI_C_SSHORT:
    case RDA_CLI_C_SHORT: std::snprintf(out, sizeof out, "%d", int{as(int16_t{})}); break;
    case RDA_CLI_C_TINYINT:
    case RDA_CLI_C_STINYINT: std::snprintf(out, sizeof out, "%d", int{as(int8_t{})}); break;
    case RDA_CLI_C_BIT:
    case RDA_CLI_C_UTINYINT:
    case RDA_CLI_C_BINARY: std::snprintf(out, sizeof out, "%u", unsigned{as(uint8_t{})}); break;
    // Float prints with seven significant digits and double with fifteen, so 0.1f prints as 0.1
    // rather than its double expansion.
    case RDA_CLI_C_FLOAT: std::snprintf(out, sizeof out, "%.7g", double{as(float{})}); break;
    case RDA_CLI_C_DOUBLE: std::snprintf(out, sizeof out, "%.15g", as(double{})); break;
    case RDA_CLI_C_DATE: {
      const auto d = as(RdaCliDate{});
      // Fields print without zero padding: a month of 3 shows as 3, not 03.
      std::snprintf(out, sizeof out, "%d-%d-%d", d.year, d.month, d.day);
      break;
    }
    case RDA_CLI_C_TIME: {
      const auto t = as(RdaCliTime{});
      std::snprintf(out, sizeof out, "%d:%d:%d", t.hour, t.minute, t.second);
      break;
    }
    case RDA_CLI_C_TIMESTAMP: {
      const auto t = as(RdaCliTimestamp{});
      std::snprintf(out, sizeof out, "%d-%d-%d %d:%d:%d.%u", t.year, t.month, t.day, t.hour,
                    t.minute, t.second, t.fraction);
      break;
    }
    // Any other code is read as characters, up to the first NUL or size octets, whichever comes
    // first.
    default: {
      const auto* text = static_cast<const char*>(buffer);
      return std::string(text, strnlen(text, size));
    }
  }
  return out;
}
