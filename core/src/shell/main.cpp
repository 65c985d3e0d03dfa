/*
 * Passes the command line to run_application and exits with its result.
 */
#include "shell/application.hpp"

int main(int argc, char** argv) { return pelmora::shell::run_application(argc, argv); }
