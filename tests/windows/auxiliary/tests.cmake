# Tests of the access code gate, register watch and information window(s): kelvara_test(<name> <absolute sources>)
