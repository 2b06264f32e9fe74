/* What the board's kernel i2c-dev answers where an emulated bus may differ:
 * the functionality word, the errors of an absent device, of too many
 * messages, of a message too long, of a zero-length read, of a plain
 * I2C_SLAVE on an address a kernel driver holds, and how long a register
 * write and a combined read take. One "name: result" line each, for the
 * board stage's log and the list of differences kept beside it.
 *   i2c_probe /dev/i2c-N           (the bus QEMU models)
 *   i2c_probe --hang /dev/i2c-M    (one write on the bus it does not model) */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void result(const char *name, int ret, double took)
{
    if (ret < 0) {
        printf("%s: ret -1 errno %d (%s) after %.1f ms\n", name, errno, strerror(errno), took * 1e3);
    } else {
        printf("%s: ret %d after %.1f ms\n", name, ret, took * 1e3);
    }
}

static int rdwr(int fd, struct i2c_msg *msgs, unsigned n, const char *name)
{
    struct i2c_rdwr_ioctl_data d = {msgs, n};
    const double t0 = now();
    const int ret = ioctl(fd, I2C_RDWR, &d);
    result(name, ret, now() - t0);
    return ret;
}

static int hang(const char *node)
{
    const int fd = open(node, O_RDWR);
    unsigned char w[3] = {0x01, 0x00, 0x00};
    if (fd < 0 || ioctl(fd, I2C_SLAVE_FORCE, 0x30) < 0) {
        perror(node);
        return 1;
    }
    const double t0 = now();
    const int ret = (int)write(fd, w, sizeof w);
    result("write on the bus QEMU does not model", ret, now() - t0);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--hang") == 0) {
        return hang(argv[2]);
    }
    if (argc != 2) {
        fprintf(stderr, "usage: i2c_probe [--hang] /dev/i2c-N\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDWR);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    unsigned long funcs = 0;
    if (ioctl(fd, I2C_FUNCS, &funcs) == 0) {
        printf("I2C_FUNCS: 0x%08lx\n", funcs);
    } else {
        result("I2C_FUNCS", -1, 0);
    }

    unsigned char reg[3] = {0x01, 0x00, 0x00};
    unsigned char val = 0;
    struct i2c_msg wr[1] = {{0x30, 0, 3, reg}};
    struct i2c_msg rd[2] = {{0x30, 0, 2, reg}, {0x30, I2C_M_RD, 1, &val}};
    rdwr(fd, wr, 1, "I2C_RDWR write of 3 bytes at 0x30");
    rdwr(fd, rd, 2, "I2C_RDWR combined read at 0x30");
    struct i2c_msg absent[2] = {{0x31, 0, 2, reg}, {0x31, I2C_M_RD, 1, &val}};
    rdwr(fd, absent, 2, "I2C_RDWR combined read at 0x31 (absent)");
    struct i2c_msg zero[2] = {{0x30, 0, 2, reg}, {0x30, I2C_M_RD, 0, &val}};
    rdwr(fd, zero, 2, "I2C_RDWR read of 0 bytes");
    static unsigned char big[8193];
    struct i2c_msg toolong[1] = {{0x30, 0, sizeof big, big}};
    rdwr(fd, toolong, 1, "I2C_RDWR message of 8193 bytes");
    struct i2c_msg many[43];
    for (unsigned i = 0; i < 43; ++i) {
        many[i] = (struct i2c_msg){0x30, 0, 3, reg};
    }
    rdwr(fd, many, 43, "I2C_RDWR of 43 messages");
    rdwr(fd, many, 42, "I2C_RDWR of 42 messages");
    rdwr(fd, wr, 0, "I2C_RDWR of 0 messages");

    double t0 = now();
    int ret = ioctl(fd, I2C_SLAVE, 0x39);
    result("I2C_SLAVE 0x39 (a kernel driver's address)", ret, now() - t0);
    t0 = now();
    ret = ioctl(fd, I2C_SLAVE_FORCE, 0x31);
    result("I2C_SLAVE_FORCE 0x31", ret, now() - t0);
    t0 = now();
    ret = (int)write(fd, reg, 3);
    result("write() of 3 bytes at 0x31 (absent)", ret, now() - t0);
    ioctl(fd, I2C_SLAVE_FORCE, 0x30);
    t0 = now();
    ret = (int)write(fd, reg, 3);
    result("write() of 3 bytes at 0x30", ret, now() - t0);
    t0 = now();
    ret = (int)read(fd, &val, 1);
    result("read() of 1 byte at 0x30", ret, now() - t0);
    t0 = now();
    ret = ioctl(fd, I2C_SLAVE_FORCE, 0x80);
    result("I2C_SLAVE_FORCE 0x80 (beyond 7 bits)", ret, now() - t0);
    close(fd);
    return 0;
}
