#!/bin/sh
# CVSWick as a CGI program.  Web servers start CGI programs without
# arguments, so this wrapper names the program and the folder of the
# project databases; the first part of the URL after the script names the
# project: /cgi-bin/cvswick/<project>/<page>.
#
# Install it where the web server runs CGI programs, executable, e.g.
#   install -m 755 contrib/cvswick.cgi /usr/lib/cgi-bin/cvswick
# and set the two paths below (or give them to the web server's
# environment).
CVSWICK=${CVSWICK:-/usr/local/bin/cvswick}
CVSWICK_DATA=${CVSWICK_DATA:-/srv/cvswick}
exec "$CVSWICK" cgi "$CVSWICK_DATA"
