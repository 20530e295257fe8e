// The main function of the test programs. CTest runs a program once per test
// suite (cmake/essais_suites.cmake): when every case it ran was skipped (a
// peer absent from this machine), the exit status 77 marks the entry skipped;
// a failure keeps its own status.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int resultat = RUN_ALL_TESTS();
    const testing::UnitTest& unite = *testing::UnitTest::GetInstance();
    if (resultat == 0 && unite.successful_test_count() == 0 && unite.skipped_test_count() > 0) return 77;
    return resultat;
}
