// A test suite sharing one Apache mod_dav server, started once for the suite
// and stopped after it; every test is skipped when Apache is not installed.

#pragma once

#include <gtest/gtest.h>

#include <foliens/essais/apache_dav.hpp>

namespace foliens::essais {

class SuiteApache : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (ApacheDav::disponible()) apache_ = new ApacheDav();
    }
    static void TearDownTestSuite() {
        delete apache_;
        apache_ = nullptr;
    }
    void SetUp() override {
        if (!apache_) GTEST_SKIP() << "apache2 absent";
    }

    static inline ApacheDav* apache_ = nullptr;
};

}  // namespace foliens::essais
