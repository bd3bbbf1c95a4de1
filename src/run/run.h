// The run sequence of dirquest.
#pragma once

// Everything `main` does; returns the exit status.
int dirquest_main(int argc, char **argv);
