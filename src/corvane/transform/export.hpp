/*
 * Keeps marked functions exported from a library built with hidden visibility.
 */
#pragma once
#define CORVANE_TRANSFORM_EXPORT __attribute__((visibility("default")))
