// Compiled by the warning check with the command of one of the project's own
// sources: both faults below must be reported, or the project's warnings were
// turned off along with JUCE's.

struct Holder
{
    int* where;
};

void keepTheAddressOfALocal (Holder& holder)
{
    int local = 1;
    holder.where = &local;
}

int ignoreAParameter (int value, int ignored)
{
    return value;
}
