// Last of the joined script, so that every page-wide constant above exists when start-up runs.
start();
