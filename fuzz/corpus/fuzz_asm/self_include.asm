 INCLUDE 'self.inc'
