/* SPDX-License-Identifier: MIT */
/* Code of the parent project with a warning in it (an unused variable): it
 * builds as long as kestravo's -Wall -Werror stay on kestravo's targets. */
int main(void) {
    int unused;
    return 0;
}
