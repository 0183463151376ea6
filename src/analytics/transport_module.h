// SPDX-License-Identifier: MIT
#pragma once

// The entry point of the transport module: the shared object that holds
// everything of the tracker that needs Qt Network (and through it OpenSSL and
// Kerberos). The tracker loads it at its first post, so a run that never
// posts never maps any of those libraries. Plain C, so that loading it needs
// nothing but the symbol's name.

#include <stddef.h>

// Told on the application's thread when a post has ended.
typedef void (*orvalis_post_ended)(void* context);

#define ORVALIS_TRANSPORT_POST "orvalis_transport_post"

extern "C" {

// Posts `body` (`body_size` bytes) to `url` (UTF-8) with the one header
// "Content-Type: application/json" and a transfer time-out of `timeout_ms`,
// from the application's thread, which must be the calling thread. Nothing
// about the outcome is reported. Returns 0 when the post has started; then
// `ended(context)` is called exactly once on the application's thread: when
// the post has ended however it ended, or when the application object goes
// away with the post still under way. Any other return value means nothing
// was started and `ended` is never called.
typedef int (*orvalis_transport_post_function)(
    const char* url, const char* body, size_t body_size, int timeout_ms, orvalis_post_ended ended, void* context);

} // extern "C"
