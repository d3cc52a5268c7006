// The watch client's filter on any bytes a socket may bring: what it passes is passed again
// unchanged (nothing it lets through is half a sequence it would drop), and two reads give what
// one read gives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/monitor/view_bytes_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut = data[0] % size;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string whole;
  zeltar::ViewBytesFilter().filter(in, whole);
  std::string split;
  zeltar::ViewBytesFilter f;
  f.filter(in.substr(0, cut), split);
  f.filter(in.substr(cut), split);
  FUZZ_CHECK(split == whole, "the result depends on how the reads cut the bytes");
  std::string again;
  zeltar::ViewBytesFilter().filter(whole, again);
  FUZZ_CHECK(again == whole, "the filter's own output is not left as it is");
  for (std::size_t i = 0; i + 1 < whole.size(); ++i) {
    const char next = whole[i + 1];
    FUZZ_CHECK(!(whole[i] == '\x1b' && next != '[' && next != 'M'),
               "an escape other than CSI and reverse index passed");
  }
  return 0;
}
