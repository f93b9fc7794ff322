/*
 * Sends one empty HTTP/1.0 POST through libcurl and returns the response body. Each call builds
 * its own handle and header list, collects the body through a write callback, then checks the
 * transfer result and the HTTP status in turn. Either failure throws std::runtime_error, so a
 * returned string, even an empty one, means a 2xx answer.
 */
#include "bench/curl_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

namespace vesk::bench {
namespace {

// libcurl may call this several times per response, and the data has no terminating null.
// Returning any other count than it was given would abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// curl_global_init is not thread-safe; one call before the first handle.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

}  // namespace

std::string curl_fetch(const std::string& address) {
    static CurlGlobal global;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw std::runtime_error("curl_easy_init failed");
    // Host and Content-Length: 0 come from curl itself; the other fields as the program sends
    // them. An empty Expect keeps curl from adding one.
    curl_slist* fields = nullptr;
    for (const char* field :
         {"Connection: keep-alive", "Content-Type: application/x-www-form-urlencoded",
          "Accept: text/html, */*", "Expect:"})
        fields = curl_slist_append(fields, field);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header(fields, curl_slist_free_all);
    std::string body;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // Without a body set here, a POST would make curl read one from its read callback, by default
    // stdin.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, fields);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    if (const CURLcode code = curl_easy_perform(c); code != CURLE_OK)
        throw std::runtime_error(std::string("curl: ") + curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // curl reports CURLE_OK for a 404 too, and redirects are not followed, so a 302 also throws.
    if (status < 200 || status > 299)
        throw std::runtime_error("curl: HTTP status " + std::to_string(status));
    return body;
}

}  // namespace vesk::bench
