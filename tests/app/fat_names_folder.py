#!/usr/bin/python3
"""A folder that takes file names as a FAT-formatted USB stick does: names holding \\ : * ? " < > |
or a control character, or ending in a dot or a space, are refused (EPERM, as Linux's FUSE FAT
drivers answer; `--errno EINVAL` answers as an SMB share mounted through gvfs does). Everything
else passes through to a real folder.

Usage: fat_names_folder.py BACKING_FOLDER MOUNT_POINT [--errno EPERM|EINVAL]
Runs in the foreground until the mount point is unmounted (fusermount -u)."""

import errno
import os
import sys

from fusepy import FUSE, FuseOSError, Operations

REFUSED = set('\\:*?"<>|')


def refused(path):
    name = os.path.basename(path)
    return (any(c in REFUSED or ord(c) < 0x20 for c in name)
            or (name not in ('', '.', '..') and name[-1] in '. '))


class FatNames(Operations):
    def __init__(self, backing, answer):
        self.backing = backing
        self.answer = answer

    def _real(self, path):
        return os.path.join(self.backing, path.lstrip('/'))

    def _check(self, path):
        if refused(path):
            raise FuseOSError(self.answer)

    def _call(self, function, *args):
        try:
            return function(*args)
        except OSError as error:
            raise FuseOSError(error.errno)

    def getattr(self, path, fh=None):
        st = self._call(os.lstat, self._real(path))
        return {key: getattr(st, key) for key in (
            'st_mode', 'st_nlink', 'st_size', 'st_uid', 'st_gid', 'st_atime', 'st_mtime', 'st_ctime')}

    def readdir(self, path, fh):
        return ['.', '..'] + self._call(os.listdir, self._real(path))

    def create(self, path, mode, fi=None):
        self._check(path)
        return self._call(os.open, self._real(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def open(self, path, flags):
        return self._call(os.open, self._real(path), flags)

    def read(self, path, size, offset, fh):
        os.lseek(fh, offset, os.SEEK_SET)
        return os.read(fh, size)

    def write(self, path, data, offset, fh):
        os.lseek(fh, offset, os.SEEK_SET)
        return os.write(fh, data)

    def truncate(self, path, length, fh=None):
        with open(self._real(path), 'r+b') as f:
            f.truncate(length)

    def fsync(self, path, datasync, fh):
        return self._call(os.fsync, fh)

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        return os.close(fh)

    def rename(self, old, new):
        self._check(new)
        return self._call(os.rename, self._real(old), self._real(new))

    def unlink(self, path):
        return self._call(os.unlink, self._real(path))

    def mkdir(self, path, mode):
        self._check(path)
        return self._call(os.mkdir, self._real(path), mode)

    def rmdir(self, path):
        return self._call(os.rmdir, self._real(path))

    def chmod(self, path, mode):
        return self._call(os.chmod, self._real(path), mode)

    def utimens(self, path, times=None):
        return self._call(os.utime, self._real(path), times)

    def statfs(self, path):
        st = os.statvfs(self._real(path))
        return {key: getattr(st, key) for key in (
            'f_bavail', 'f_bfree', 'f_blocks', 'f_bsize', 'f_favail', 'f_ffree', 'f_files', 'f_flag',
            'f_frsize', 'f_namemax')}


if __name__ == '__main__':
    answer = errno.EPERM
    if len(sys.argv) == 5 and sys.argv[3] == '--errno':
        answer = getattr(errno, sys.argv[4])
    FUSE(FatNames(sys.argv[1], answer), sys.argv[2], foreground=True, nothreads=True)
