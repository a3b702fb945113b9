// The block scans of the conversions against byte-by-byte rules of their
// own, on bytes drawn from a fixed seed, with the bytes that stop a run
// anywhere in a block: each copy stops where its rule says and copies every
// byte before that, and the sums add every byte. Both the scans sixteen at a
// time (where SSE2 is there) and those eight at a time are checked.
#include "byte_runs.h"

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::vector<unsigned char> random_bytes(std::mt19937* random, int length) {
  static const unsigned char rare[] = {0, 9, 10, 12, 13, 26, 31, 126, 127, 128, 200, 255};
  std::vector<unsigned char> bytes((size_t)length);
  for (unsigned char& byte : bytes)
    byte = (*random)() % 12 == 0 ? rare[(*random)() % sizeof rare]
                                 : (unsigned char)(32 + (*random)() % 95);
  return bytes;
}

// Where |scan| stopped in |input|, and whether it copied every byte before.
long copied_up_to(const std::vector<unsigned char>& input, const unsigned char* stop,
                  const std::vector<unsigned char>& copy) {
  long length = stop - input.data();
  return std::equal(input.begin(), input.begin() + length, copy.begin()) ? length : -1;
}

TEST(ByteRuns, ScansStopWhereTheRulesSay) {
  std::mt19937 random(24);
  for (int round = 0; round < 3000; ++round) {
    std::vector<unsigned char> input = random_bytes(&random, (int)(random() % 90));
    const unsigned char* begin = input.data();
    const unsigned char* end = begin + input.size();
    std::vector<unsigned char> copy(input.size() + 16);
    std::string what = "round " + std::to_string(round);

    long line_end = 0;
    while (line_end < (long)input.size() && !stops_line_run(input[line_end])) ++line_end;
    EXPECT_EQ(copied_up_to(input, copy_line_run(begin, end, copy.data()), copy), line_end) << what;
    EXPECT_EQ(copied_up_to(input, copy_line_run_in_eights(begin, end, copy.data()), copy), line_end)
        << what;

    for (int utf8 : {0, 1}) {
      PrintableRun run = printable_run(utf8);
      int last = utf8 ? 126 : 127;
      auto outside = [&](unsigned char byte) { return byte < 32 || byte > last; };
      long first_outside = 0;
      while (first_outside < (long)input.size() && !outside(input[first_outside])) ++first_outside;
      EXPECT_EQ(
          copied_up_to(input, copy_printable_run_in_eights(&run, begin, end, copy.data()), copy),
          first_outside)
          << what << ", mode " << utf8;
    }

    unsigned long sum = std::accumulate(input.begin(), input.end(), 0UL);
    EXPECT_EQ(sum_of_bytes(begin, (long)input.size()), sum) << what;
    EXPECT_EQ(sum_of_bytes_in_eights(begin, (long)input.size()), sum) << what;
  }
}

// Lines of a text area, dense with line ends, markers and indentation.
std::vector<unsigned char> text_area_bytes(std::mt19937* random, int length) {
  static const unsigned char alphabet[] = {13, 13, 13, ' ', ' ', ' ', ' ', 'C', 'P', 'x', 'y', 9,
                                           0,  10, 22, 26,  31,  126, 127, 128, 140, 200, 255};
  std::vector<unsigned char> bytes((size_t)length);
  for (unsigned char& byte : bytes) byte = alphabet[(*random)() % sizeof alphabet];
  return bytes;
}

// A text run passes what a printable run passes and the line ends that
// open an ordinary line whose first byte is no space, whose marker it
// writes as the line feed of the PC's line end; it stops at a byte that it
// may not pass, which only a line end at a block's last byte may be short
// of. Every byte before the stop is copied, or turned into a line feed.
TEST(ByteRuns, TextRunsTurnOrdinaryLineEndsInPlace) {
  std::mt19937 random(26);
  for (int round = 0; round < 3000; ++round) {
    std::vector<unsigned char> input = text_area_bytes(&random, (int)(random() % 90));
    const long size = (long)input.size();
    auto opens_ordinary_line = [&](long at) {
      return input[at] == 13 && at + 2 < size && input[at + 1] == ' ' && input[at + 2] != ' ';
    };
    for (int utf8 : {0, 1}) {
      std::string what = "round " + std::to_string(round) + ", mode " + std::to_string(utf8);
      PrintableRun run = printable_run(utf8);
      int last = utf8 ? 126 : 127;
      auto outside = [&](unsigned char byte) { return byte < 32 || byte > last; };
      std::vector<unsigned char> copy(input.size() + 16);
      long stop =
          copy_text_run(&run, input.data(), input.data() + size, copy.data()) - input.data();
      long first_outside = 0;
      while (first_outside < size && !outside(input[first_outside])) ++first_outside;
      long first_refused = 0;
      while (first_refused < size && (!outside(input[first_refused]) || input[first_refused] == 9 ||
                                      opens_ordinary_line(first_refused)))
        ++first_refused;
      EXPECT_GE(stop, first_outside) << what;
      EXPECT_LE(stop, first_refused) << what;
      if (stop < size) {
        EXPECT_TRUE(outside(input[stop])) << what;
      }
      for (long at = 0; at < stop; ++at) {
        EXPECT_TRUE(!outside(input[at]) || input[at] == 9 || opens_ordinary_line(at))
            << what << ", byte " << at;
        bool marker = at > 0 && opens_ordinary_line(at - 1);
        EXPECT_EQ(copy[at], marker ? 10 : input[at]) << what << ", byte " << at;
      }
    }
  }
}

}  // namespace
