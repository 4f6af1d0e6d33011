/*
 * Marked classes and functions stay visible outside their shared library.
 */
#pragma once
#define CORVANE_CV_EXPORT __attribute__((visibility("default")))
