// Owning holders for libcurl handles, so that every path frees once. libcurl is used only
// inside the services layer (the HTTP client); nothing outside it includes this header.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace tovemark::services::http::curl {

// libcurl's process-wide set-up, done once before the first handle.
void global_init();

template <auto Free>
struct Freer {
  template <class T>
  void operator()(T* p) const {
    if (p) Free(p);
  }
};

using Easy = std::unique_ptr<CURL, Freer<curl_easy_cleanup>>;
using Multi = std::unique_ptr<CURLM, Freer<curl_multi_cleanup>>;
using Share = std::unique_ptr<CURLSH, Freer<curl_share_cleanup>>;
using Url = std::unique_ptr<CURLU, Freer<curl_url_cleanup>>;
using Text = std::unique_ptr<char, Freer<curl_free>>;

// A request's header lines (curl_slist), freed with the holder.
class HeaderLines {
 public:
  HeaderLines() = default;
  HeaderLines(const HeaderLines&) = delete;
  HeaderLines& operator=(const HeaderLines&) = delete;
  ~HeaderLines() { reset(); }

  // False when libcurl could not copy the line (the list stays as it was).
  bool append(const std::string& line) {
    curl_slist* longer = curl_slist_append(list_, line.c_str());
    if (!longer) return false;
    list_ = longer;
    return true;
  }
  curl_slist* get() const { return list_; }
  void reset() {
    curl_slist_free_all(list_);
    list_ = nullptr;
  }

 private:
  curl_slist* list_ = nullptr;
};

}  // namespace tovemark::services::http::curl
