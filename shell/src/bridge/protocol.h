// Names the injected bridge script, the page's bridge client and the shell agree on.
#pragma once

namespace tovemark::bridge::protocol {

// Origin the page is served from and the endpoint commands are posted to.
inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppHost = "localhost";
inline constexpr const char* kAppOrigin = "app://localhost";
inline constexpr const char* kIpcScheme = "ipc";
inline constexpr const char* kIpcEndpoint = "ipc://localhost/";

// Request headers of the command endpoint.
inline constexpr const char* kCallbackHeader = "Tovemark-Callback";
inline constexpr const char* kErrorHeader = "Tovemark-Error";
inline constexpr const char* kInvokeKeyHeader = "Tovemark-Invoke-Key";
inline constexpr const char* kChannelIdHeader = "Tovemark-Channel-Id";

// Member of a posted message that carries the invoke key.
inline constexpr const char* kInvokeKeyMember = "__invokeKey";

// Global bridge object on the page's window, and the "hosted by the shell" marker.
inline constexpr const char* kBridgeObject = "__TOVEMARK_BRIDGE__";
// Member of the bridge object that finds the page function of a callback id: the reused table
// of `invoke`'s callbacks first, then the window property "_" + id of `transformCallback`.
inline constexpr const char* kCallbackLookup = "callbackFor";
// Member of the bridge object that the shell's answer script calls with [callback id, value].
inline constexpr const char* kAnswerFunction = "answer";
inline constexpr const char* kMarkerProperty = "isTovemark";

// Property that marks an object as a channel when it is serialised.
inline constexpr const char* kChannelMarker = "__TOVEMARK_CHANNEL__";
inline constexpr const char* kChannelPrefix = "__CHANNEL__:";

// Service and command that hand pending channel data to the page.
inline constexpr const char* kChannelService = "__channel";
inline constexpr const char* kChannelFetchCommand = "plugin:__channel|fetch";

// The end of every script the shell runs in the page: a function, which the web view does not
// hand back as the script's value (platform::WebView::run_script).
inline constexpr const char* kScriptEnd = ";(function(){})";

// Window properties of the page's event listener store and dispatcher.
inline constexpr const char* kListenersObject = "__internal_unstable_listeners_object_id__";
inline constexpr const char* kListenersFunction = "__internal_unstable_listeners_function_id__";

}  // namespace tovemark::bridge::protocol
