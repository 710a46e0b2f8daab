// Uploads of crash reports through the shell's HTTP client.
#pragma once

#include "crash/transport_thread.h"

namespace tovemark::crash {

// One POST; the proxy of the request (from the environment) when it has one, else the
// system proxies. Redirects are not followed. No time-out is set on the upload.
Result<PostReply> upload(const PostRequest& request);

}  // namespace tovemark::crash
