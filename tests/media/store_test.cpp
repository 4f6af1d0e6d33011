/*
 * Checks what a store inherits when it overrides push alone: init answers true, flush and empty
 * answer false, and complete simply returns.
 */
#include "corvane/cv/store_type.hpp"

#include <gtest/gtest.h>

namespace cv = vesk::corvane::cv;

TEST(store, defaults_of_a_store_that_only_pushes) {
    struct counting_store : cv::store_type {
        // The comma operator counts a null frame too, hence two pushes below.
        bool push(cv::frame_ptr frame) override { return ++pushes, frame != nullptr; }
        int pushes = 0;
    } store;
    EXPECT_TRUE(store.init());
    EXPECT_FALSE(store.flush());
    EXPECT_FALSE(store.empty());
    store.complete();
    cv::store_type& base = store;
    EXPECT_TRUE(base.push(cv::frame_ptr(new cv::frame_type)));
    EXPECT_FALSE(base.push(cv::frame_ptr()));
    EXPECT_EQ(store.pushes, 2);
}
