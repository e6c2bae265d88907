# -*- coding: utf-8 -*-
# Copyright 2026 the authors of Ziredozo Doreza Vivuduv. All rights reserved.

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    # What every module of the collection shares: its author, and the options of
    # module_utils.zdv_command.common_argument_spec.
    DOCUMENTATION = r"""
version_added: 0.1.0
author: the authors of Ziredozo Doreza Vivuduv
options:
  zdv_path:
    description:
      - Where zdv is installed on the site host.
      - A host without an executable there fails the task with one message naming the path.
    type: path
    default: /usr/bin/zdv
  adapter:
    description:
      - The site host's network adapter on the modules' LAN, by name (C(eth1)) or by one of its IPv4 addresses.
      - C(all) searches on every adapter that is up with an IPv4 address; each command then leaves through the
        adapter its module answered on, and the modules of one update must all have answered on one adapter.
      - Without it zdv takes the last address of the first adapter the system lists.
    type: str
  wait:
    description:
      - Seconds a search waits for the modules' replies (zdv's C(--wait)).
    type: float
    default: 2.0
notes:
  - The modules' search is a UDP broadcast, which stays on the LAN it is sent on,
    so zdv runs on a host of each site's LAN, and the tasks run there, not on the controller.
  - zdv's exit status becomes a failure message saying what it means, followed by zdv's own message.
requirements:
  - zdv on the site host (the C(ziredozo-doreza-vivuduv) package installs it in C(/usr/bin)).
"""
