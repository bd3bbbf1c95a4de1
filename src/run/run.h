// The run sequence of dirquest.
#pragma once

// Everything `main` does; returns the exit status.
int dirquest_main(int argc, char **argv);

// Runs pending batches and flushes or closes every destination (also used by -quit).
void finish_pending_work();

// Descriptor of the directory the program started in, or -1.
extern int starting_desc;

// The start directory's absolute name, kept only when starting_desc is -1.
extern char *starting_dir_name;
