; SPDX-License-Identifier: MIT
 INCLUDE 'self.inc'
