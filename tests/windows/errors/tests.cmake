# Tests of the error check window(s): kelvara_test(<name> <absolute sources>)
