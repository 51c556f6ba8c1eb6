# Read by ctest after the discovered tests: the list that TEST_LIST named holds them.
set_tests_properties(${options_listed} PROPERTIES LABELS from_list)
