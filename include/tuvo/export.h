// Marks the classes that the library exports: the host-facing ones, and nothing else.

#pragma once

#define TUVO_EXPORT __attribute__((visibility("default")))
