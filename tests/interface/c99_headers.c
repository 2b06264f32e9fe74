/* Every public header, as a C99 host project includes them. */
#include "vm415k/sns_ae.h"
#include "vm415k/sns_awb.h"
#include "vm415k/sns_isp.h"
#include "vm415k/sns_types.h"
#include "vm415k/sns_vm415k.h"
#include "platform/zv_isp_platform.h"

int vm415k_c99_headers_seen(void);
int vm415k_c99_headers_seen(void)
{
    SnsRegsInfo regs;
    regs.reg_count = SNS_REG_SLOTS_USED;
    return (int)(sizeof regs + sizeof(AeSnsDefault) + sizeof(AwbSnsDefault) + regs.reg_count);
}
