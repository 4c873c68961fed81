#pragma once

/// @file
/// The export mark of libvelquon.

/// Marks what the shared library libvelquon exports: the component's public API. Everything else
/// in the library is built with hidden visibility and stays internal.
#define VELQUON_EXPORT __attribute__((visibility("default")))
