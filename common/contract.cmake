# The registry values shared by the settings programs (writers) and the matrix
# filters and dedicated renderers (readers). Position-independent, because the
# filter libraries link it.
qmv_library(qmv_common_contract
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RegistryContract.cpp
  LINKS qmv_platform_base qmv_platform_registry)
set_target_properties(qmv_common_contract PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(qmv_common INTERFACE qmv_common_contract)

qmv_tests(qmv_common_contract_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RegistryContractTest.cpp
  LINKS qmv_common_contract qmv_platform_registry)
