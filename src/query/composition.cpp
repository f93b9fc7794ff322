/*
 * Joins the query address from views of the caller's texts, cutting the courier entry to its code
 * before trimming, so blanks around the "|" do not reach the address.
 */
#include "query/composition.h"

namespace vesk {
namespace {

bool is_blank(char c) {
    // Where char is signed, bytes of 128 and above would be negative without the cast and count as
    // blanks.
    return static_cast<unsigned char>(c) <= 32;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view courier_code_from_entry(std::string_view entry) {
    const auto bar = entry.find('|');
    // "ab|cd" has its bar at 2, so substr(3) gives "cd"; "ab|" gives an empty code.
    return bar == std::string_view::npos ? entry : entry.substr(bar + 1);
}

std::string build_query_address(std::string_view base_address, std::string_view key,
                                std::string_view courier_entry, std::string_view number) {
    std::string address(base_address);
    address += "/api?id=";
    address += trim_blanks(key);
    address += "&com=";
    address += trim_blanks(courier_code_from_entry(courier_entry));
    address += "&nu=";
    address += trim_blanks(number);
    address += "&show=2&muti=1&order=asc";
    return address;
}

}  // namespace vesk
