/*
 * The entry point only calls vorna::run; main's arguments go unused.
 */
#include "app/run.hpp"

int main() { vorna::run(); }
