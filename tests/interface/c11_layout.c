/* The record layouts hold for a C compiler as well. */
#include "vm415k/sns_layout_check.h"

int vm415k_c11_layout_seen(void);
int vm415k_c11_layout_seen(void)
{
    return (int)sizeof(IspSnsDefault);
}
