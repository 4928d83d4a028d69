/*
 * Hands the arguments to app_lib::run, which returns only in bridge mode.
 */
#include "lib/run.hpp"

int main(int argc, char** argv)
{
    return app_lib::run(argc, argv);
}
