# The processor check at the DOS program's entry runs on any processor, so it
# is assembled as 8086 code. This test compiles the start-up code as it stands
# (which must succeed, 386 instructions after the check included), then with a
# 386 instruction put at the start of the check, which the assembler must
# refuse.
#
# cmake -DCOMPILER=c++ -DSOURCE=start.cpp -DWORK_DIR=dir -P processor_check_test.cmake
file(MAKE_DIRECTORY ${WORK_DIR})
file(READ ${SOURCE} text)
set(entry "program_entry:\n")
string(FIND "${text}" "${entry}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SOURCE} has no line '${entry}'")
endif()
string(REPLACE "${entry}" "${entry}        movl    %eax, %ebx\n" with_386 "${text}")
file(WRITE ${WORK_DIR}/start_with_386.cpp "${with_386}")

execute_process(COMMAND ${COMPILER} -m16 -ffreestanding -c ${SOURCE} -o ${WORK_DIR}/start.o
                RESULT_VARIABLE as_is_result ERROR_VARIABLE as_is_errors)
if(NOT as_is_result EQUAL 0)
  message(FATAL_ERROR "the start-up code does not assemble:\n${as_is_errors}")
endif()

execute_process(COMMAND ${COMPILER} -m16 -ffreestanding -c ${WORK_DIR}/start_with_386.cpp -o ${WORK_DIR}/start_with_386.o
                RESULT_VARIABLE with_386_result ERROR_VARIABLE with_386_errors)
if(with_386_result EQUAL 0)
  message(FATAL_ERROR "the assembler took a 386 instruction (movl %eax, %ebx) in the processor check")
endif()
if(NOT with_386_errors MATCHES "bad register name `%eax'")
  message(FATAL_ERROR "the start-up code with a 386 instruction failed for another reason:\n${with_386_errors}")
endif()
message(STATUS "the assembler refuses a 386 instruction in the processor check:\n${with_386_errors}")
