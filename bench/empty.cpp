// A program that does nothing, for the cost of a start: built static, as
// the build tree's programs are; dynamic, as the installed ones are; and
// dynamic with GDAL's library loaded as well.
int main() { return 0; }
