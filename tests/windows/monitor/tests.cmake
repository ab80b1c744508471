# Tests of the digital monitor window(s): kelvara_test(<name> <absolute sources>)
