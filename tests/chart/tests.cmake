# Trace and chart tests are added here with kelvara_test(<name> <sources>).
