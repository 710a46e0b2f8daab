/*
 * Pins the built-in configuration value by value and checks the asset table and the window icon,
 * so a changed setting in build_context needs the same change here. The context under test is
 * built from the real page assets. The base64 and minisign helpers judge the form of the updater
 * key, and a test of their own runs them on a freshly made key and on damaged copies.
 */
#include "core/context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "core/build_settings.h"

namespace tovemark {
namespace {

using ::testing::HasSubstr;

std::shared_ptr<const Context> context() {
  auto c = build_context(page_assets());
  EXPECT_TRUE(c.is_ok());
  return *c;
}

// Decoded bytes never outnumber the characters, so a buffer as long as the text is enough. No
// characters are ignored, so a stray newline or space makes the decoding fail, and the result is
// then empty.
std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.c_str(),
                        text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  out.resize(len);
  return out;
}

std::string base64_encode(const std::string& bytes) {
  // The encoded length counts a terminating zero, which the resize below cuts off: 42 bytes need
  // 57 places and leave 56 characters.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Whether `pubkey` is the base64 of a two-line minisign public-key text: a comment naming
// the 16-hex-digit key id and a key line of "Ed", that id and 32 key bytes.
bool is_minisign_public_key(const std::string& pubkey) {
  // There are two layers of base64: one around the whole text, and one for the key line inside it.
  std::string text = base64_decode(pubkey);
  const std::string prefix = "untrusted comment: minisign public key ";
  // Also catches input that did not decode, since that arrives here as empty text.
  if (text.rfind(prefix, 0) != 0) return false;
  size_t nl = text.find('\n');
  if (nl == std::string::npos) return false;
  std::string id_hex = text.substr(prefix.size(), nl - prefix.size());
  // Only capital hex digits count, matching the %02X used to print the id for the comparison
  // below.
  if (id_hex.size() != 16 || id_hex.find_first_not_of("0123456789ABCDEF") != std::string::npos)
    return false;
  std::string key_line = text.substr(nl + 1);
  // One final newline is allowed but not required; a second one would fail the length check.
  if (!key_line.empty() && key_line.back() == '\n') key_line.pop_back();
  // 2 + 8 + 32 = 42 bytes, which base64 turns into 42 / 3 * 4 = 56 characters without padding.
  if (key_line.size() != 56) return false;
  std::string key = base64_decode(key_line);
  if (key.size() != 42 || key.compare(0, 2, "Ed") != 0) return false;
  // The comment names the key id (little-endian in the key line).
  char hex[17];
  // Walks the id backwards: i = 0 prints key[9] and i = 7 prints key[2]. Every snprintf writes two
  // digits and a zero that the next pass overwrites, so 17 places hold all 16 digits and the last
  // zero.
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", uint8_t(key[2 + 7 - i]));
  return id_hex == hex;
}

// Makes a key in the layout the check above expects, from a new key pair and a random id, so that
// no real key has to be stored in the tests.
std::string make_minisign_public_key() {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  sodium_memzero(sk, sizeof sk);  // only the public half is used
  unsigned char id[8];
  randombytes_buf(id, sizeof id);
  std::string key = "Ed" + std::string(reinterpret_cast<char*>(id), 8) +
                    std::string(reinterpret_cast<char*>(pk), sizeof pk);
  char hex[17];
  // Last byte first, the reverse of the order in the key line, as the check expects.
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", id[7 - i]);
  return base64_encode("untrusted comment: minisign public key " + std::string(hex) + "\n" +
                       base64_encode(key) + "\n");
}

TEST(Context, IdentityAndPackageInformation) {
  auto c = context();
  EXPECT_EQ(c->config.product_name, "Tovemark");
  EXPECT_EQ(c->config.version, "0.1.1-beta.29");
  EXPECT_EQ(c->config.identifier, "com.plovern.tovemark");
  EXPECT_EQ(c->package.name, "Tovemark");
  EXPECT_EQ(c->package.version, *SemVer::parse("0.1.1-beta.29"));
  EXPECT_EQ(c->package.authors, "you");
  EXPECT_EQ(c->package.description, "Tovemark");
  EXPECT_EQ(c->package.native_package_name, "tovemark");
  EXPECT_EQ(c->config.frontend_dist, "../dist");
  EXPECT_EQ(
      c->config.bundle_icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
}

TEST(Context, TheOneWindowRecord) {
  auto c = context();
  // Stops the test here on a wrong count, because the next line indexes the first record.
  ASSERT_EQ(c->config.windows.size(), 1u);
  const WindowConfig& w = c->config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_FALSE(w.user_agent);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_FALSE(w.center);
  // The optionals are tested for presence, so even a position of 0 would fail this line.
  EXPECT_FALSE(w.x || w.y);
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 600);
  EXPECT_EQ(w.min_height, 450);
  EXPECT_FALSE(w.max_width || w.max_height);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.focus && w.shadow);
  EXPECT_EQ(w.title, "Tovemark");
  EXPECT_FALSE(w.fullscreen || w.transparent || w.maximized || w.visible || w.decorations);
  EXPECT_FALSE(w.always_on_bottom || w.always_on_top || w.visible_on_all_workspaces ||
               w.content_protected || w.skip_taskbar || w.incognito || w.zoom_hotkeys_enabled ||
               w.accept_first_mouse);
  EXPECT_FALSE(w.theme || w.tabbing_identifier || w.additional_browser_args || w.window_effects ||
               w.parent || w.proxy_url);
  EXPECT_EQ(w.title_bar_style, "overlay");
  EXPECT_TRUE(w.hidden_title);
  // A record that leaves fields out gets the defaults.
  WindowConfig d;
  EXPECT_EQ(d.width, 800);
  EXPECT_EQ(d.height, 600);
  EXPECT_TRUE(d.visible && d.decorations && d.drag_drop_enabled);
  EXPECT_EQ(d.title_bar_style, "visible");

  auto o = w.window_options();
  EXPECT_EQ(o.label, "main");
  EXPECT_FALSE(o.visible);
  EXPECT_FALSE(o.decorations);
  // Comparing an optional with a number also fails when it is empty, so this proves the value was
  // carried over.
  EXPECT_EQ(o.min_width, 600);
}

TEST(Context, SecuritySettings) {
  auto c = context();
  const auto& s = c->config.security;
  EXPECT_FALSE(s.csp || s.dev_csp);
  EXPECT_FALSE(s.freeze_prototype);
  EXPECT_FALSE(s.global_bridge_object);
  EXPECT_TRUE(s.capabilities.empty());
  EXPECT_EQ(s.pattern, "brownfield");
}

TEST(Context, OnlyDeepLinkAndUpdaterHaveAConfiguration) {
  auto c = context();
  EXPECT_EQ(c->config.services.size(), 2u);
  EXPECT_EQ(c->service_config("deep-link"),
            Json::parse(R"({"desktop":{"schemes":["tovemark"]},"mobile":[]})"));
  // A name without an entry must give null and not an error, the empty name included.
  for (const char* name : {"http", "fs", "process", "sentry", "single-instance", "window-state",
                           "clipboard-manager", "shell", "window", ""})
    EXPECT_TRUE(c->service_config(name).is_null()) << name;

  Json u = c->service_config("updater");
  ASSERT_TRUE(u.is_object());
  EXPECT_EQ(u.size(), 3u);
  EXPECT_EQ(u["windows"], Json::parse(R"({"installMode":"passive"})"));
  ASSERT_EQ(u["endpoints"].size(), 1u);
  std::string endpoint = u["endpoints"][0];
  EXPECT_EQ(endpoint,
            std::string("https://") + TOVEMARK_UPDATER_HOST + "/api/update/tovemark/latest.json");
  EXPECT_EQ(endpoint.find_first_of("{}?"), std::string::npos);  // no template, no query
  // The key is the build setting as given (none in the repository); a set one is a key.
  std::string pubkey = u["pubkey"];
  EXPECT_EQ(pubkey, TOVEMARK_UPDATER_PUBKEY);
  if (!pubkey.empty()) {
    EXPECT_TRUE(is_minisign_public_key(pubkey));
  }
}

TEST(Context, MinisignKeyShapeCheckAcceptsFreshKeysAndRejectsDamagedOnes) {
  // sodium_init returns 0 the first time, 1 if it was already initialised and -1 on failure, so
  // both 0 and 1 are accepted.
  ASSERT_GE(sodium_init(), 0);
  std::string key = make_minisign_public_key();
  // The text is 39 characters of prefix, 16 of id, a newline, 56 of key and a newline, 113 in all.
  // Base64 rounds that up to 38 groups of 3 and gives 38 * 4 = 152.
  EXPECT_EQ(key.size(), 152u);
  EXPECT_TRUE(is_minisign_public_key(key));
  std::string text = base64_decode(key);
  std::string wrong_id = text;
  // Index 39 is the first place after the prefix. The new digit is still valid hex and always
  // differs from the old one, so only the comparison of the two ids can reject the key.
  wrong_id[39] = wrong_id[39] == 'A' ? 'B' : 'A';  // first hex digit of the key id
  EXPECT_FALSE(is_minisign_public_key(base64_encode(wrong_id)));
  // Cuts the newline and the last four characters, then puts the newline back: the key line has 52
  // characters instead of 56.
  EXPECT_FALSE(is_minisign_public_key(base64_encode(text.substr(0, text.size() - 5) + "\n")));
  // The spaces and the "!" are outside the base64 alphabet, so decoding fails.
  EXPECT_FALSE(is_minisign_public_key("not base64!"));
}

TEST(Context, AssetTableIsExactMatchAndHoldsThePage) {
  auto c = context();
  const AssetTable& assets = *c->assets;
  auto index = assets.decompressed("/index.html");
  ASSERT_TRUE(index) << "build the page first (npm run build)";
  EXPECT_THAT(*index, HasSubstr("<title>Tovemark</title>"));
  EXPECT_THAT(*index, HasSubstr("id=\"root\""));
  EXPECT_EQ(index->size(), assets.find("/index.html")->uncompressed_size);
  // Near misses of a real key: lookup does not add or drop slashes, fold case, strip a query or
  // map "/" to the index page.
  for (const char* miss : {"index.html", "/index.htm", "/index.html/", "/INDEX.HTML", "/", "",
                           "/index.html?x", "//index.html"})
    EXPECT_EQ(assets.find(miss), nullptr) << miss;
  bool has_script = false;
  for (const auto& a : assets.entries()) {
    EXPECT_EQ(a.key[0], '/');
    // Unpacks every entry, which also proves that the recorded sizes agree with the data.
    EXPECT_TRUE(assets.decompressed(a.key)) << a.key;
    // Accepts any script below /assets/, so the test does not depend on a particular file name.
    if (a.key.rfind("/assets/", 0) == 0 && a.key.ends_with(".js")) has_script = true;
  }
  EXPECT_TRUE(has_script);
}

TEST(Context, DefaultWindowIconIs32By32Rgba) {
  const auto& icon = default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 * 32 pixels of 4 bytes each. Asserted because the lines below index into the data.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Transparent corner (rounded), opaque centre.
  EXPECT_EQ(icon.rgba[3], 0);
  // Alpha is the fourth byte of a pixel. Row 16, column 16 is pixel 528, so its alpha is at 528 *
  // 4 + 3 = 2115.
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
  EXPECT_EQ(context()->default_window_icon.rgba, icon.rgba);
}

}  // namespace
}  // namespace tovemark
