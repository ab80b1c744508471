# Tests of the current tuning window(s): kelvara_test(<name> <absolute sources>)
