/* A tile program for the tests of vek-triage --program: two functions at known places. */
int token;

void wait_for_token(void)
{
    while (!token) {
    }
}

int twice(int value)
{
    return 2 * value;
}
