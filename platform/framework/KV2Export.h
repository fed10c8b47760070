#pragma once

/// Marks what a plug-in, whose symbols are otherwise hidden, shows to its host.
#define KV2_EXPORT __attribute__((visibility("default")))
