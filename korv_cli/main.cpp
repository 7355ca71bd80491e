// korv: open, summarise, export and picture saved profiles from the shell.

#include "korv_app.hpp"

int main(int argc, char** argv) { return korv_cli::run_korv(argc, argv); }
