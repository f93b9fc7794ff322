/*
 * Checks the query address byte for byte against a table of raw inputs. Each row passes a key, a
 * courier entry and a number to vesk::build_query_address along with the shared base, and compares
 * the whole string, so parameter order and the fixed tail count too.
 */
#include "query/composition.h"

#include <gtest/gtest.h>

namespace {

// Has no slash at its end, as "/api" follows it directly; the expected addresses spell it out
// again, so change both together.
constexpr const char* kBase = "http://api.example.test";

struct AddressCase {
    const char* what;
    // Raw inputs, untrimmed; entry is split at its first bar, so "a|b|c" gives the code "b|c".
    std::string key, entry, number;
    std::string address;
};

TEST(QueryAddress, IsBuiltFromTrimmedKeyCodeAndNumber) {
    // Literals are broken after a hex escape because "\xA0e" would read the "e" as another hex
    // digit; explicit lengths keep the NUL byte in the string.
    const AddressCase cases[] = {
        {"blanks around the number", "0123456789abcdef", "申通|shentong", "  268000 \t",
         "http://api.example.test/api?id=0123456789abcdef&com=shentong&nu=268000"
         "&show=2&muti=1&order=asc"},
        {"key and code are trimmed too", " k\r\n", "申通| shentong\n", "1",
         "http://api.example.test/api?id=k&com=shentong&nu=1&show=2&muti=1&order=asc"},
        {"no bar: the whole entry is the code", "k", "yunda", "2",
         "http://api.example.test/api?id=k&com=yunda&nu=2&show=2&muti=1&order=asc"},
        {"trailing bar: empty code", "k", "韵达|", "3",
         "http://api.example.test/api?id=k&com=&nu=3&show=2&muti=1&order=asc"},
        {"two bars: the second belongs to the code", "k", "a|b|c", "4",
         "http://api.example.test/api?id=k&com=b|c&nu=4&show=2&muti=1&order=asc"},
        {"Chinese after the bar is taken whole", "k", "邮政|邮政国内", "5",
         "http://api.example.test/api?id=k&com=邮政国内&nu=5&show=2&muti=1&order=asc"},
        {"empty list and empty number still send", "", "", "",
         "http://api.example.test/api?id=&com=&nu=&show=2&muti=1&order=asc"},
        {"blank inside the number stays unescaped", "k", "x|ems", " 12 34 ",
         "http://api.example.test/api?id=k&com=ems&nu=12 34&show=2&muti=1&order=asc"},
        {"bytes of 128 and above are never blanks", "k",
         "x|\xA0"
         "ems\xA0",
         "\xA1",
         "http://api.example.test/api?id=k&com=\xA0"
         "ems\xA0&nu=\xA1&show=2&muti=1&order=asc"},
        {"control bytes at the ends go", "k",
         std::string("x|\x01"
                     "ems\x1f",
                     7),
         std::string("\0"
                     "7",
                     2),
         "http://api.example.test/api?id=k&com=ems&nu=7&show=2&muti=1&order=asc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vesk::build_query_address(kBase, c.key, c.entry, c.number), c.address) << c.what;
    }
}

}  // namespace
